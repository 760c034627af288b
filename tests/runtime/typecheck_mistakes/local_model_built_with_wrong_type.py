from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody


def one_more(body: OrdersCreateOrderRequestBody) -> object:
    # The class of the order lines, named through a line.
    order_line = type(body.lines[0])
    return order_line(sku=1, quantity=2)  # expect: arg-type
