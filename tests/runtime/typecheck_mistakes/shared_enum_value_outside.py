from generated.catalog.models.get_product_response import CatalogGetProductResponse


def priced_in_yen(product: CatalogGetProductResponse) -> bool:
    return product.price.currency == "JPY"  # expect: comparison-overlap
